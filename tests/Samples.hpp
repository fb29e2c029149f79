// The files the programs make that several suites read: the sample object file, hoister's
// translation of it and both generators' images. Each suite's test program defines where
// the programs and the sample are.
#pragma once

#include <gtest/gtest.h>

#include "Harness.hpp"

namespace test {

// Writes sample.ZEB, sample.ZEQ, example.ZEQ and readtest.ZEQ into dir.
inline void MakeSamples(const TempDir& dir)
{
    WriteAll(dir / "sample.ZEB", ReadAll(SAMPLE_ZEB));
    ASSERT_EQ(RunProgram({HOISTER_BIN, "sample.ZEB", "sample.ZEQ"}, dir.path()).status, 0);
    ASSERT_EQ(RunProgram({OPDEMO_BIN}, dir.path()).status, 0);
    ASSERT_EQ(RunProgram({ECHODEMO_BIN}, dir.path()).status, 0);
}

}  // namespace test
