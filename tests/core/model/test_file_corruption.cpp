// Corrupted project files must fail with the model's own failures, never
// with a crash or a foreign exception, and never half-build a project.

#include <gtest/gtest.h>

#include <random>

#include "core/common/errors.h"
#include "core/model/examples.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale {
namespace {

// Byte-level damage: deletions, insertions of JSON-significant characters
// and truncation, with a fixed seed so a failure is reproducible.
std::string damage(std::string text, std::mt19937& rng) {
    static const std::string alphabet = "{}[]\",:0123456789.eE-+ tfnNaIy\\u\xC3\xA9";
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 4) {
            case 0: text.erase(at, 1 + rng() % 8); break;
            case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            case 2: text[at] = alphabet[rng() % alphabet.size()]; break;
            default: text.resize(at); break;
        }
    }
    return text;
}

// Type-level damage: one value anywhere in the document replaced by a value
// of another JSON type.
void retype(Value& node, std::mt19937& rng) {
    if ((node.is_object() || node.is_array()) && !node.empty() && rng() % 3 != 0) {
        auto it = node.begin();
        std::advance(it, static_cast<long>(rng() % node.size()));
        retype(*it, rng);
        return;
    }
    static const std::vector<Value> replacements = {
        nullptr, true, -1, 3.5, std::numeric_limits<double>::quiet_NaN(), "", "text", Value::array(),
        Value::object(), Value::array({1, 2}), Value{{"k", 1}}, 1e300, 4294967296LL};
    node = replacements[rng() % replacements.size()];
}

TEST(FileCorruption, DamagedFilesFailOnlyWithModelFailures) {
    std::mt19937 rng(20261215);
    std::vector<std::string> sources;
    for (const auto& e : examples::EXAMPLES) sources.push_back(project_text(e.build()));
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = damage(sources[round % sources.size()], rng);
        try {
            const Project p = Project::from_dict(parse_json(text));
            // Whatever loads must write and load again, and survive the input checks.
            EXPECT_EQ(project_text(Project::from_dict(parse_json(project_text(p)))), project_text(p));
            for (const auto& c : p.components) {
                try {
                    validate_component_inputs(c, COMPONENT_SPECS.at(c.kind));
                } catch (const InvalidValueError&) {
                }
            }
            ++accepted;
        } catch (const CorvaleError&) {
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "foreign failure '" << e.what() << "' for:\n" << text;
            return;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

TEST(FileCorruption, WrongTypesAnywhereFailOnlyWithModelFailures) {
    std::mt19937 rng(7);
    const Value source = examples::build_c2_two_loop_project().to_dict();
    for (int round = 0; round < 3000; ++round) {
        Value data = source;
        retype(data, rng);
        try {
            const Project p = Project::from_dict(data);
            EXPECT_NO_THROW(p.clone());
            for (const auto& c : p.components) {
                try {
                    validate_component_inputs(c, COMPONENT_SPECS.at(c.kind));
                } catch (const InvalidValueError&) {
                }
            }
        } catch (const CorvaleError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "foreign failure '" << e.what() << "' for:\n" << data.dump();
            return;
        }
    }
}

}  // namespace
}  // namespace corvale
