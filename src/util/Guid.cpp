#include "util/Guid.h"

#include <QUuid>

QString Guid::NewId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool Guid::IsValid(QStringView text)
{
    if (text.size() == 32) {
        for (QChar c : text) {
            if (!c.isDigit() && !((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                return false;
        }
        return true;
    }
    return !QUuid::fromString(text).isNull();
}
