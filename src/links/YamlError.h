#pragma once

#include <stdexcept>
#include <string>

// Loading a YAML text failed: the text is not valid YAML, or it is valid but
// exceeds what this reader accepts from outside input (nesting, alias expansion).
class YamlError : public std::runtime_error
{
public:
    YamlError(const std::string& message, long line = -1, long column = -1)
        : std::runtime_error(line >= 0 ? message + " (line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1) + ")"
                                       : message)
        , m_line(line)
        , m_column(column)
    {}

    // Zero-based position of the problem in the text, -1 when unknown.
    long Line() const { return m_line; }
    long Column() const { return m_column; }

private:
    long m_line;
    long m_column;
};
