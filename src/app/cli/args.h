#pragma once
// A small command-line reader: positional arguments plus `--name value`,
// `--name=value` and bare `--flag` options. Unknown options are refused so a
// typo never silently changes what a command does.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvale::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Args {
public:
    // `value_options` take a value; `flag_options` do not; `repeatable` value
    // options may appear several times. Names are given without dashes.
    Args(const std::vector<std::string>& argv, const std::vector<std::string>& value_options,
         const std::vector<std::string>& flag_options, const std::vector<std::string>& repeatable = {});

    const std::vector<std::string>& positional() const { return positional_; }
    bool flag(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;  // last occurrence
    std::vector<std::string> values(const std::string& name) const;   // every occurrence
    // The option read as a finite real number; UsageError names the option otherwise.
    std::optional<double> number(const std::string& name) const;
    std::optional<long> integer(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
    std::map<std::string, bool> flags_;
};

}  // namespace corvale::cli
