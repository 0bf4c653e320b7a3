#pragma once

#include <QApplication>

// The program's application object. Its only addition is the event-loop guard:
// no C++ exception may unwind through Qt's event dispatch, so one that reaches
// it is logged, the exit clean-up runs, and the process ends.
class PelagonApplication : public QApplication
{
    Q_OBJECT
public:
    PelagonApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
