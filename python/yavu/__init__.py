"""The yavu tool chain in-process: translate object files (.ZEB) into module images (.ZEQ),
assemble and disassemble their text form, inspect and check both formats, and write
zeqdump's listing, JSON document and control-flow graph, with the programs' own results.

Every call takes the file's bytes as bytes, bytearray, memoryview or any object with the
buffer protocol, reads them without a copy, and releases the GIL while it works; calls
from several threads run at once, each thread with its own working objects. Every error
about a file or a text is a yavu.Error.
"""
from ._yavu import (AssembleError, Error, Finding, Report, TranslateError, __version__, assemble, check,
                    disassemble, dot, inspect, listing, translate)

__all__ = ["AssembleError", "Error", "Finding", "Report", "TranslateError", "__version__", "assemble", "check",
           "disassemble", "dot", "inspect", "listing", "translate"]
