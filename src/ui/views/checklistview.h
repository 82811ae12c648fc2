#pragma once
// The print check list inside the print dialog: one row per planned action of
// PrintCheckList::instance(), its action and information, as a flat tree view. Column 0 holds
// the done mark (painted by CheckListItemDelegate) and stays hidden across every new plan.

#include <QTreeView>

class CheckListView : public QTreeView
{
    Q_OBJECT
public:
    explicit CheckListView(QWidget *parent = nullptr);
    ~CheckListView() override;

    QSize sizeHint() const override;
    // Column 0 hidden, sections 0 and 1 back to their first widths.
    void resetColumns();
};
