; hello.zs: an object file written by hand, in the text form zeqasm(1) describes.
; Procedure 0 keeps a count in global 0, starting at 3; a loop takes the count through a
; jump table that picks a word to print, counts down and goes round again; when the count
; leaves the table's range the default calls procedure 1, which prints a line end.
;   zeqasm hello.zs hello.ZEB && hoister hello.ZEB hello.ZEQ
.zeb
ms desc                 ; the descriptor's code offset, through its label
cs end                  ; the blob's length: the code offset where it ends
ndeps auto              ; the number of dep statements below

.org 0                  ; code offset 0: the blob starts here
main:
    212 0xfa            ; the first instruction of every procedure
    142 imm 3           ; push 3
    61 0                ; pop it into global 0
loop:
    45 0                ; push global 0
    205 table 1, done, one, two, three
one:
    140 data "one \0"   ; inline text, printed by the 141 1 and 195 at say
    207 jump say
two:
    140 data "two \0"
    207 jump say
three:
    140 data "three \0"
say:
    141 1
    195
    45 0
    173                 ; subtract 1
    61 0
    224 jump loop
done:
    237 1               ; call procedure 1
    80                  ; the last instruction of procedure 0
newline:
    212 0xfa
    140 data "\r\n\0"
    141 1
    195
    133 0               ; return to the instruction after the call

; The procedure table runs downward from procs16, and the word below it ends it.
    .u16 0
    proc newline        ; procedure 1
procs:
    proc main           ; procedure 0

desc:
.descriptor
    moduleName "hello"
    descWord 1
    procs16 procs
    flags8 4
    vcnt auto
    var 8               ; one variable of 8 bytes
end:
dep "Console"
