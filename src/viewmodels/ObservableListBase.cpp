/*
 * Defines the constructor and destructor of the type-free list base.
 */
#include "viewmodels/ObservableListBase.h"

ObservableListBase::ObservableListBase(QObject* parent) : QObject(parent)
{}

ObservableListBase::~ObservableListBase() = default;
