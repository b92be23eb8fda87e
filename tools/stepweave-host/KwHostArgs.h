#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// What every verb of the host shares in reading its command line.
namespace kwhost
{
// A bad argument: the verb prints the message and exits with the usage code.
struct UsageError
{
    std::string message;
};

// Walks a verb's options in order: the option at hand, and the argument after it for an option that takes a value.
class OptionReader
{
  public:
    OptionReader(int argc, char** argv) : count(argc), args(argv) {}
    // Moves to the next option; false past the last.
    bool next() { return ++at < count; }
    std::string option() const { return args[at]; }
    // The argument after the option, taken as its value; a usage error when there is none.
    const char* value()
    {
        if (at + 1 >= count)
            throw UsageError{std::string(args[at]) + " needs a value"};
        return args[++at];
    }

  private:
    int count;
    char** args;
    int at = -1;
};

inline void fail(const std::string& message)
{
    std::fprintf(stderr, "stepweave-host: %s\n", message.c_str());
}

// What the host is doing, for the line it prints when memory runs out ("out of memory while ..."); every verb
// names its steps.
inline std::string& activity()
{
    static std::string text = "starting";
    return text;
}

inline void doing(const std::string& what)
{
    activity() = what;
}

// Plain decimal writing only: digits, sign, point and exponent, so that strtod's hexadecimal numbers, leading
// blanks and names (inf, nan) are refused.
inline bool isPlainDecimal(const char* text)
{
    for (const char* p = text; *p != 0; ++p)
    {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return false;
    }
    return true;
}

// The whole text as a finite number in plain decimal writing; false for anything else.
inline bool parseDouble(const char* text, double* out)
{
    if (!text || !*text || !isPlainDecimal(text))
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != 0 || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

inline bool parseDouble(const std::string& text, double* out)
{
    return parseDouble(text.c_str(), out);
}

// The whole text as a count: decimal digits only, so a sign, a point, blanks and every other writing are refused.
inline bool parseLong(const char* text, long* out)
{
    if (!text || !*text)
        return false;
    for (const char* p = text; *p != 0; ++p)
        if (*p < '0' || *p > '9')
            return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != 0 || errno != 0)
        return false;
    *out = v;
    return true;
}

inline bool parseLong(const std::string& text, long* out)
{
    return parseLong(text.c_str(), out);
}

// The whole text as a decimal integer, a minus sign allowed (an effect's option number, which may be negative);
// false for anything else.
inline bool parseSignedLong(const std::string& text, long* out)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!parseLong(text.c_str() + (negative ? 1 : 0), out))
        return false;
    if (negative)
        *out = -*out;
    return true;
}
} // namespace kwhost
