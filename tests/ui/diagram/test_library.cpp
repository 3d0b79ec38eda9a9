// The component library panel: its tree, adding from it, the loop label.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "diagram_test_support.h"
#include "ui/diagram/component_library.h"

namespace corvale::diagram {
namespace {

// Builds the library panel on a real editor and works its tree and button without showing a
// window. The tree has two levels: category rows that carry no data, and kind rows that hold the
// kind's name under Qt::UserRole. Adding from a kind row goes through the editor, so the tests
// look for the result in its project and scene; a category row must add nothing.
TEST(Library, TreeListsPlaceableKindsByCategory) {
    DiagramEditor editor;
    ComponentLibrary library(&editor);
    // A vector of pairs rather than a map, because the order of categories and kinds is checked by
    // index.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Boundary", {"Source", "Sink"}},
        {"Heat Transfer",
         {"Boiler", "Evaporator", "Heater", "Condenser", "Cooler", "Recuperator", "Heat Exchanger"}},
        {"Work", {"Turbine", "Pump", "Compressor"}},
        {"Flow Control", {"Throttle", "Nozzle", "Diffuser"}},
        {"Transport", {"Pipe", "Bend"}},
        {"Junction", {"Mixer", "Splitter"}},
    };
    QTreeWidget* tree = library.tree();
    // An ASSERT, since the loop below uses the tree's row number as an index into the expected
    // list.
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(expected.size()));
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->iconSize(), QSize(46, 25));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        EXPECT_EQ(group->text(0).toStdString(), expected[i].first);
        EXPECT_TRUE(group->isExpanded());
        // Not selectable, but still able to become the current item, as the next test does with
        // "Work".
        EXPECT_FALSE(group->flags() & Qt::ItemIsSelectable);
        EXPECT_FALSE(group->data(0, Qt::UserRole).isValid());
        // Guards the inner loop's index in the same way.
        ASSERT_EQ(group->childCount(), static_cast<int>(expected[i].second.size()));
        for (int k = 0; k < group->childCount(); ++k) {
            QTreeWidgetItem* item = group->child(k);
            const std::string kind = expected[i].second[k];
            EXPECT_EQ(item->text(0).toStdString(), kind);
            EXPECT_EQ(item->data(0, Qt::UserRole).toString().toStdString(), kind);
            EXPECT_EQ(item->toolTip(0).toStdString(), COMPONENT_SPECS.at(kind).description);
            EXPECT_FALSE(item->icon(0).isNull());
        }
    }
}

TEST(Library, AddButtonAndDoubleClickAddOnlyKinds) {
    DiagramEditor editor;
    ComponentLibrary library(&editor);
    QTreeWidget* tree = library.tree();
    library.add_button()->click();  // nothing current
    EXPECT_TRUE(editor.project().components.empty());
    // Top-level indices follow the order in the test above: 2 is "Work" and 5 is "Junction".
    tree->setCurrentItem(tree->topLevelItem(2));  // "Work"
    library.add_button()->click();
    EXPECT_TRUE(editor.project().components.empty());
    // Emits the tree's signal by hand, which reaches the panel's handler without a visible widget
    // to double-click.
    emit tree->itemDoubleClicked(tree->topLevelItem(2), 0);
    EXPECT_TRUE(editor.project().components.empty());

    tree->setCurrentItem(tree->topLevelItem(2)->child(1));  // Pump
    library.add_button()->click();
    ASSERT_EQ(editor.project().components.size(), 1u);
    EXPECT_EQ(editor.project().components.back().kind, "Pump");
    // Pump is still the current item here. Getting a Mixer shows that a double-click adds the row
    // passed with the signal, not the current one.
    emit tree->itemDoubleClicked(tree->topLevelItem(5)->child(0), 0);  // Mixer
    ASSERT_EQ(editor.project().components.size(), 2u);
    EXPECT_EQ(editor.project().components.back().kind, "Mixer");
    // Both devices have items although render_scene() was never called here.
    EXPECT_EQ(editor.component_items().size(), 2u);
}

TEST(Library, LoopLabelNamesTheLoopAndItsFluid) {
    DiagramEditor editor;
    ComponentLibrary library(&editor);
    // The label stays empty until set_active_loop() is called; the panel does not fill it in when
    // it is built.
    EXPECT_TRUE(library.active_loop_label()->text().isEmpty());
    Loop& loop = editor.project().add_loop("Secondary", "Water");
    library.set_active_loop(loop);
    EXPECT_EQ(library.active_loop_label()->text(), QString("New devices → Secondary (Water)"));
}

}  // namespace
}  // namespace corvale::diagram
