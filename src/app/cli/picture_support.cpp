#include "picture_support.h"

#include "core/model/examples.h"

namespace corvale::cli {
namespace {

QtMessageHandler previous_handler = nullptr;

// The offscreen platform complains about a missing runtime directory it
// never uses; keep that noise out of a script's error stream.
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type <= QtWarningMsg && message.contains("XDG_RUNTIME_DIR")) return;
    if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

std::optional<Project> example_project(const std::string& id) {
    if (const auto* e = examples::find_example(id)) return e->build();
    for (const auto& s : examples::samples())
        if (s.sample_id == id) return s.build();
    return std::nullopt;
}

std::string example_ids() {
    std::string ids;
    for (const auto& e : examples::EXAMPLES) ids += (ids.empty() ? "" : ", ") + e.example_id;
    for (const auto& s : examples::samples()) ids += ", " + s.sample_id;
    return ids;
}

std::unique_ptr<QApplication> ensure_application() {
    if (QApplication::instance() != nullptr) return nullptr;
    previous_handler = qInstallMessageHandler(quiet_handler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "corvale";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace corvale::cli
