// Precompiled for the targets that build on Qt Quick.
#pragma once

#include "CorePch.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
