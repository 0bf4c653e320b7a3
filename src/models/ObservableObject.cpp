#include "models/ObservableObject.h"

ObservableObject::ObservableObject(QObject* parent) : QObject(parent) {}

ObservableObject::~ObservableObject() = default;

void ObservableObject::OnPropertyChanging(const QString& propertyName)
{
    emit propertyChanging(propertyName);
}

void ObservableObject::OnPropertyChanged(const QString& propertyName)
{
    emit propertyChanged(propertyName);
}
