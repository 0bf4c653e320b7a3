#pragma once

#include <QObject>

// Return and Enter press the button that holds the keyboard focus, in every
// window of the program, as Space does. The button's own key handlers come
// first: one that takes Return (the hotkey recorder) keeps it.
class ButtonReturnKey : public QObject
{
    Q_OBJECT
public:
    // Once per process; later calls do nothing. Needs the application object.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ButtonReturnKey(QObject* parent);
};
