// Every line hoister stops with, as its users read it. Tests compare against these texts,
// so a changed message fails them.
#pragma once

#include <utility>

#include "Translate.hpp"

namespace test::msg {

inline constexpr char kUsage[] = "usage: hoister in.ZEB out.ZEQ";
inline constexpr char kCannotRead[] = "hoister: cannot read input";
inline constexpr char kCannotWrite[] = "hoister: cannot write output";
inline constexpr char kSameFile[] = "hoister: input and output are the same file";

inline constexpr std::pair<yavu::Error, const char*> kTranslation[] = {
    {yavu::Error::kTooShort, "hoister: input too short"},
    {yavu::Error::kSizeMismatch, "hoister: header/blob size mismatch"},
    {yavu::Error::kTooManyDeps, "hoister: too many dependencies"},
    {yavu::Error::kDepsRange, "hoister: dependency table out of range"},
    {yavu::Error::kDescRange, "hoister: descriptor out of range"},
    {yavu::Error::kTooManyVars, "hoister: too many var sizes"},
    {yavu::Error::kVarsRange, "hoister: var sizes out of range"},
    {yavu::Error::kProcsRange, "hoister: procs table out of range"},
    {yavu::Error::kTooManyProcs, "hoister: too many procedures"},
    {yavu::Error::kGet16Range, "hoister: Get16 out of range"},
    {yavu::Error::kTooLarge, "hoister: output too large"},
};

// The text of a translation error, from the table above.
inline const char* Text(yavu::Error e)
{
    for (const auto& [code, text] : kTranslation)
        if (code == e)
            return text;
    return "";
}

}  // namespace test::msg
