/*
 * Sorts command-line arguments into positionals, flags and option values, then hands them out by
 * name. The constructor does all the parsing against the caller's lists of allowed names and
 * throws UsageError on the first option it can't accept. The lookups only read the stored text, so
 * a malformed number is reported when number() or integer() asks for it, not during parsing. An
 * option that was not given yields nullopt, an empty list or false.
 */
#include "args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvale::cli {

namespace {
bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}
}  // namespace

Args::Args(const std::vector<std::string>& argv, const std::vector<std::string>& value_options,
           const std::vector<std::string>& flag_options, const std::vector<std::string>& repeatable) {
    bool options_done = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Single-dash words other than -o stay positional, so "-" and "-5" pass through. The size
        // test must come first because arg[1] is read after it.
        if (options_done || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-o")) {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg == "-o" ? "o" : arg.substr(2);
        std::optional<std::string> inline_value;
        // Splits at the first '=' only: "--set=a=b" gives name "set" and value "a=b". The value is
        // copied before name is cut short.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (contains(flag_options, name)) {
            if (inline_value) throw UsageError("Option --" + name + " takes no value.");
            flags_[name] = true;
        } else if (contains(value_options, name) || contains(repeatable, name)) {
            std::string v;
            if (inline_value) {
                v = *inline_value;
            } else {
                if (i + 1 >= argv.size()) throw UsageError("Option " + arg + " needs a value.");
                // Takes the next argument as it stands, even with a leading dash, so "--x -5"
                // reads -5; advancing i keeps it from being parsed again.
                v = argv[++i];
            }
            auto& slot = values_[name];
            if (!slot.empty() && !contains(repeatable, name))
                throw UsageError("Option --" + name + " was given more than once.");
            slot.push_back(v);
        } else {
            throw UsageError("Unknown option " + arg + ".");
        }
    }
}

bool Args::flag(const std::string& name) const { return flags_.count(name) != 0; }

std::optional<std::string> Args::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    // For a repeatable option this is the last one given.
    return it->second.back();
}

std::vector<std::string> Args::values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<double> Args::number(const std::string& name) const {
    auto text = value(name);
    if (!text) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // Plain decimal numbers only: strtod would also take "0x1p4", "inf" and "nan".
    // A value too small for a normal double (1e-320) is kept as the nearest
    // double: strtod reports ERANGE for it as for an overflow, which is infinite.
    const bool plain = text->find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (!plain || text->empty() || end != text->c_str() + text->size() || !std::isfinite(v))
        throw UsageError("Option --" + name + " needs a finite number, not '" + *text + "'.");
    return v;
}

std::optional<long> Args::integer(const std::string& name) const {
    auto text = value(name);
    if (!text) return std::nullopt;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    // Empty text needs its own test, since end then equals the end of the string. The end
    // comparison rejects trailing characters, as in "12x" or "1.5".
    if (text->empty() || end != text->c_str() + text->size() || errno == ERANGE)
        throw UsageError("Option --" + name + " needs a whole number, not '" + *text + "'.");
    return v;
}

}  // namespace corvale::cli
