#pragma once
// The dock "Solution Plates": a tab per project plate with its plate view, and a tool bar to
// teach the current plate's A1 well from the robot position, go to A1, reload, empty or rinse
// the selected solution under a progress view, and choose the plate type. Enabled only while
// the hardware has a robot; follows A1 changes, the solution selection and the plates.

#include <QDockWidget>
#include <QPointer>

#include <functional>

class CoordinateField;
class Progress;
class QAction;
class QComboBox;
class QTabWidget;
class QToolButton;
class Robot;
class Solution;
class SolutionPlate;
class SolutionPlateView;

class SolutionPlateDock : public QDockWidget
{
    Q_OBJECT
public:
    SolutionPlateDock();

    void refresh();

    QTabWidget *tabs() const { return m_tabs; }
    SolutionPlateView *plateView(int index) const;
    QComboBox *plateTypeCombo() const { return m_type; }
    CoordinateField *a1Field() const { return m_a1; }
    QToolButton *goToA1Button() const { return m_goToA1; }
    QAction *setA1Action() const { return m_setA1; }
    QAction *reloadAction() const { return m_reload; }
    QAction *emptyAction() const { return m_empty; }
    QAction *rinseAction() const { return m_rinse; }

private:
    void robotChanged();
    void tabChanged();
    void plateChanged(SolutionPlate *plate);
    void syncPlateType();
    void setA1();
    void goToA1();
    void plateTypeChosen(int type);
    // Runs a solution routine under a progress view; a failure that is not a cancel is shown
    // in a message box titled title.
    void runRoutine(const QString &title, const QString &text,
                    const std::function<bool(const Solution *, Progress *)> &routine);
    SolutionPlate *currentPlate() const;

    QTabWidget *m_tabs = nullptr;
    QList<SolutionPlateView *> m_views;
    QComboBox *m_type = nullptr;
    CoordinateField *m_a1 = nullptr;
    QToolButton *m_goToA1 = nullptr;
    QAction *m_setA1 = nullptr;
    QAction *m_reload = nullptr;
    QAction *m_empty = nullptr;
    QAction *m_rinse = nullptr;
    QPointer<Robot> m_robot;
    QMetaObject::Connection m_a1Connection;
};
