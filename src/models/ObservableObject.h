#pragma once

#include <QObject>
#include <QString>

#include <utility>

// Base of every observable record and view model: announces "changing" before and
// "changed" after a property takes a new value, by property name, so that views
// can refresh exactly what they show.
class ObservableObject : public QObject
{
    Q_OBJECT

public:
    explicit ObservableObject(QObject* parent = nullptr);
    ~ObservableObject() override;

signals:
    void propertyChanging(const QString& propertyName);
    void propertyChanged(const QString& propertyName);

protected:
    void OnPropertyChanging(const QString& propertyName);
    void OnPropertyChanged(const QString& propertyName);

    // Assigns when the value differs (operator==), announcing the name around the
    // assignment. Returns whether the field changed.
    template <class T, class U>
    bool SetProperty(T& field, U&& value, const QString& propertyName)
    {
        if (field == value)
            return false;
        OnPropertyChanging(propertyName);
        field = std::forward<U>(value);
        OnPropertyChanged(propertyName);
        return true;
    }
};
