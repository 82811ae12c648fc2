#pragma once
// The panel beside the pattern picture: the selected pattern's name, dimensions, feature width,
// origin and printable item count, over the tree of its layers and items. Feature width and
// origin edits, layer solutions, enabling and selection go through undoable commands (the
// selection through the items' selected flag). Follows the project's pattern selection.

#include <QPointer>
#include <QWidget>

class CoordinateField;
struct Coordinate;
class Pattern;
class PatternModel;
class QItemSelection;
class QLabel;
class QSpinBox;
class QTreeView;
class SolutionWellDelegate;

class PatternInfoView : public QWidget
{
    Q_OBJECT
public:
    explicit PatternInfoView(QWidget *parent = nullptr);
    ~PatternInfoView() override;

    Pattern *pattern() const;
    void setPattern(Pattern *pattern);
    void updateItemCount();

    QTreeView *tree() const { return m_tree; }
    PatternModel *model() const { return m_model; }

private:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void featureWidthEdited();
    void originEdited(const Coordinate &origin);
    void patternPropertyChanged(const QString &name);

    PatternModel *m_model = nullptr;
    QTreeView *m_tree = nullptr;
    SolutionWellDelegate *m_delegate = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_width = nullptr;
    QLabel *m_height = nullptr;
    QLabel *m_count = nullptr;
    QSpinBox *m_featureWidth = nullptr;
    // Set by the operator's changes to the box; what the box shows from the pattern is no edit.
    bool m_featureWidthChanged = false;
    CoordinateField *m_origin = nullptr;
    QPointer<Pattern> m_pattern;
    QList<QMetaObject::Connection> m_patternConnections;
};
