/*
 * Binds each command to its own QAction. A trigger of that action runs Execute only while the
 * action is enabled. Aliases and buttons forward their triggers to the action and copy its enabled
 * state, which Update sets from the command's rule.
 */
#include "Command.h"

#include <QAbstractButton>
#include <QAction>

#include "Guarded.h"

namespace cofferlane {

Command::Command(CommandContext& context, QAction* action)
    : QObject(action), m_ctx(context), m_action(action) {
    connect(m_action, &QAction::triggered, this, Guarded([this] {
                // A shortcut or a queued click can arrive after the state changed.
                if (m_action->isEnabled()) Execute();
            }));
}

void Command::AddAlias(QAction* alias) {
    // The alias takes the present state first, since enabledChanged reports only later changes.
    alias->setEnabled(m_action->isEnabled());
    connect(alias, &QAction::triggered, m_action, &QAction::trigger);
    connect(m_action, &QAction::enabledChanged, alias, &QAction::setEnabled);
}

void Command::AddButton(QAbstractButton* button) {
    button->setEnabled(m_action->isEnabled());
    connect(button, &QAbstractButton::clicked, m_action, &QAction::trigger);
    connect(m_action, &QAction::enabledChanged, button, &QWidget::setEnabled);
}

void Command::Update(const CommandState& state) {
    m_action->setEnabled(Enabled(state));
}

}  // namespace cofferlane
