#pragma once

#include "models/ObservableObject.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

// Every by-name announcement of an object, in order: "changing" and "changed"
// lists, kept until the test clears them.
class Announcements
{
public:
    explicit Announcements(ObservableObject* source)
    {
        m_changing = QObject::connect(source, &ObservableObject::propertyChanging, [this](const QString& name) { changing << name; });
        m_changed = QObject::connect(source, &ObservableObject::propertyChanged, [this](const QString& name) { changed << name; });
    }
    ~Announcements()
    {
        QObject::disconnect(m_changing);
        QObject::disconnect(m_changed);
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    QStringList changing;
    QStringList changed;

private:
    QMetaObject::Connection m_changing;
    QMetaObject::Connection m_changed;
};
