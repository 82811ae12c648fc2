#pragma once
// The frame the project's record lists share (positions, solutions): a single-selection tree over
// one of the project's models, with "+" (add), "-" (delete) and go-to buttons below it. The
// header's column state lives in the settings under a key each list names.

#include <QWidget>

class QAbstractItemModel;
class QToolButton;
class QTreeView;

class RecordListView : public QWidget
{
    Q_OBJECT
public:
    ~RecordListView() override;

    QTreeView *tree() const { return m_tree; }
    QSize sizeHint() const override;

protected:
    // A null model (no project) leaves the tree empty. The buttons are left unconnected.
    RecordListView(const QString &treeName, QAbstractItemModel *model, const QString &goToToolTip,
                   const QString &headerKey, QWidget *parent);

    QTreeView *m_tree = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QToolButton *m_goTo = nullptr;

private:
    const QString m_headerKey;
};
