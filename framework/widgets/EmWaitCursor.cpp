/*
 * Pushes an override cursor on construction and pops it on destruction, remembering whether it
 * pushed so the calls stay paired.
 */
#include "EmWaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

TEmWaitCursor::TEmWaitCursor() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (m_shown)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TEmWaitCursor::~TEmWaitCursor() {
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}
