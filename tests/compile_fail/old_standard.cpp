// Before C++20 the headers stop with one line that says so, not with errors from inside.
// expect: need C\+\+20
// misuse: -std=c++17
#include <yavu/Text.hpp>
#include <yavu/Translate.hpp>

int Zero()
{
    return 0;
}
