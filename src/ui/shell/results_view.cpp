/*
 * Turns a solve result into read-only tables and a scrollable summary page. Both table builders
 * follow the same path: count the loops to decide on a "Loop" column, make an empty table from the
 * headers, append rows of ready-made text, and grey them out last if the solve did not succeed.
 * Numbers pass through clean_number(), which also turns missing values into "-". The widgets
 * belong to the parent the caller passes in.
 */
#include "ui/shell/results_view.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <set>

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The header list fixes the number of columns, so every row added later must have its cells in the
// same order and number.
QTableWidget* base_table(const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void add_row(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    // The table takes ownership of each item set on it.
    for (int c = 0; c < cells.size(); ++c) table->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// The figures of a solve that did not succeed are where the solver stopped:
// shown in grey, never in the style of an answer.
const QColor UNSOLVED_TEXT("#8a969e");

// Works on the items present at the time, so it has to run after the last add_row(). Cells without
// an item are skipped.
void grey_out(QTableWidget* table) {
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem* item = table->item(r, c)) item->setForeground(UNSOLVED_TEXT);
}

// Lists one loop's figures, or a single line saying there are none. The object name of each figure
// changes with success, so a style sheet or a lookup for "metric" does not pick up figures of a
// failed solve.
QGroupBox* summary_box(const QString& title, const Summary& summary, QWidget* parent, bool solved = true) {
    auto* box = new QGroupBox(title, parent);
    // Disabled: the style draws the box and its figures in grey.
    box->setEnabled(solved);
    auto* form = new QFormLayout(box);
    if (summary.size() == 0) {
        form->addRow(new QLabel("No cycle-level metric was identified.", box));
        return box;
    }
    for (const auto& [key, value] : summary) {
        auto* shown = new QLabel(clean_number(value), box);
        shown->setObjectName(solved ? "metric" : "unsolved_metric");
        form->addRow(summary_label(key), shown);
    }
    return box;
}

}  // namespace

QString clean_number(std::optional<double> value, int digits) {
    // Catches an absent value, NaN and both infinities before any formatting.
    if (!value || !std::isfinite(*value)) return "-";
    const double v = *value;
    const double a = std::abs(v);
    char buffer[64];
    // The range is tested on the magnitude but the signed value is printed: -250000 gives
    // "-2.5000e+05" and 0.00005 gives "5.0000e-05". Zero is kept out of the exponent form by the a
    // > 0.0 test. The test looks at the unrounded value, so 99999.99 takes the other branch and
    // prints as "100000" with six digits.
    if (a >= 100000.0 || (a > 0.0 && a < 0.0001)) {
        std::snprintf(buffer, sizeof buffer, "%.4e", v);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    }
    return QString::fromLatin1(buffer);
}

QString clean_number(const QString& text, int digits) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? clean_number(v, digits) : QString("-");
}

QString summary_label(const std::string& key) {
    QString text = q(key);
    text.replace('_', ' ');
    // Done before the words are capitalised, since "KW" would no longer match. For "net_work_kW"
    // the steps are "net work kW", "net work [kW]" and "Net Work [kW]".
    text.replace("kW", "[kW]");
    // Skipping empty parts guarantees that each word has a first character, which w[0] below
    // relies on; a key with a doubled underscore would otherwise yield an empty word.
    QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (QString& w : words) {
        if (w == "[kW]" || w == "COP") continue;
        w[0] = w[0].toUpper();
    }
    return words.join(' ');
}

QTableWidget* build_state_table(const SolveResult& result, QWidget* parent) {
    std::set<std::string> loops;
    // The set keeps distinct loop ids, so its size is the number of loops that have states. The
    // loop column appears from two upwards.
    for (const auto& [id, s] : result.states) loops.insert(s.loop_id);
    const bool multi = loops.size() > 1;
    QStringList headers{"State", "P [kPa]", "T [deg C]", "h [kJ/kg]", "s [kJ/kg-K]", "x", "m-dot [kg/s]", "Phase"};
    if (multi) headers << "Loop";
    QTableWidget* table = base_table(headers, parent);
    for (const auto& [id, s] : result.states) {
        // An absent quality x shows as "-". The cells must keep the order of the headers above.
        QStringList cells{q(s.name),          clean_number(s.P_kPa),    clean_number(s.T_C),
                          clean_number(s.h_kJ_kg), clean_number(s.s_kJ_kgK), clean_number(s.x),
                          clean_number(s.mdot_kg_s), q(s.phase)};
        // The same flag added the "Loop" header, which keeps cells and columns equal in number.
        if (multi) cells << q(s.loop_name);
        add_row(table, cells);
    }
    if (!result.success) grey_out(table);
    return table;
}

// Loops are counted over the results, but rows come from the project's components, looked up by
// id. A result whose id is not in that list therefore gets no row.
QTableWidget* build_component_table(const SolveResult& result, const std::vector<Component>& components,
                                    QWidget* parent) {
    std::set<std::string> loops;
    for (const auto& [id, c] : result.components) loops.insert(c.loop_id);
    const bool multi = loops.size() > 1;
    QStringList headers{"Component", "Type", "Q [kW]", "W [kW]", "Delta P [kPa]", "V-out [m/s]", "Re", "f", "K"};
    if (multi) headers << "Loop";
    QTableWidget* table = base_table(headers, parent);
    for (const Component& component : components) {
        const ComponentResult* r = result.components.find(component.id);
        if (r == nullptr) continue;
        QStringList cells{q(component.name),
                          q(component.kind),
                          clean_number(r->heat_kW),
                          clean_number(r->work_kW),
                          clean_number(r->pressure_drop_kPa),
                          clean_number(r->velocity_out_m_s),
                          clean_number(r->reynolds),
                          clean_number(r->friction_factor),
                          clean_number(r->minor_loss_K)};
        if (multi) cells << q(r->loop_name);
        add_row(table, cells);
    }
    if (!result.success) grey_out(table);
    return table;
}

// Stacks the solution facts, the cycle figures and any solver notes in a scroll area. The
// "Solution" box is never disabled, so the status and message of a failed solve stay readable
// while the figures below turn grey.
QWidget* build_summary_widget(const SolveResult& result, const Project& project, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    auto* content = new QWidget(area);
    auto* layout = new QVBoxLayout(content);

    auto* solution = new QGroupBox("Solution", content);
    auto* form = new QFormLayout(solution);
    // Long messages wrap inside the box instead of forcing the page wider.
    auto wrapped = [solution](const QString& text) {
        auto* label = new QLabel(text, solution);
        label->setWordWrap(true);
        return label;
    };
    form->addRow("Status", wrapped(QString::fromUtf8(to_text(result.status))));
    form->addRow("Message", wrapped(q(result.message)));
    form->addRow("Unknowns / equations", wrapped(QString("%1 / %2").arg(result.unknown_count).arg(result.equation_count)));
    form->addRow("Jacobian rank", wrapped(QString::number(result.jacobian_rank)));
    form->addRow("Residual RMS", wrapped(clean_number(result.residual_rms)));
    layout->addWidget(solution);

    // With several loops each gets its own titled box, followed by the combined totals. With one
    // loop, or none listed, a single box named after the project and the active loop's fluid is
    // enough.
    if (result.loop_summaries.size() > 1) {
        const OrderedMap<std::string> titles = loop_summary_titles(result);
        for (const auto& [loop, summary] : result.loop_summaries)
            layout->addWidget(summary_box(q(titles.at(loop)), summary, content, result.success));
        layout->addWidget(summary_box(q(project.title) + " - combined", result.summary, content, result.success));
    } else {
        layout->addWidget(summary_box(QString("%1 - %2").arg(q(project.title), q(project.active_loop().fluid)),
                                      result.summary, content, result.success));
    }
    if (!result.issues.empty()) {
        auto* notes = new QGroupBox("Solver notes", content);
        auto* notes_layout = new QVBoxLayout(notes);
        for (const std::string& issue : result.issues) {
            auto* line = new QLabel("- " + q(issue), notes);
            line->setWordWrap(true);
            notes_layout->addWidget(line);
        }
        layout->addWidget(notes);
    }
    // Takes up the spare height at the bottom, so the boxes keep their natural size at the top.
    layout->addStretch(1);
    // The content goes in after its layout is filled, as QScrollArea expects, and the area then
    // owns it.
    area->setWidget(content);
    return area;
}

}  // namespace corvale::shell
