#pragma once
// The "Preferences..." dialog: three switches and three numbers of the root Config, each
// editor bound to its key by its objectName. OK writes all six back and flushes the store;
// Cancel writes nothing.

#include <QDialog>
#include <QList>

class PrefsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrefsDialog(QWidget *parent = nullptr);
    ~PrefsDialog() override;

    void accept() override;

private:
    QList<QWidget *> m_editors;
};
