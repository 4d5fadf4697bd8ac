/*
 * Resolves a command id against an ordered chain of maps: the first map with an entry decides.
 * Triggering a bound action leads to dispatch, which checks the enabled state, runs the handler
 * and then refreshes the bound actions from the updaters and checkers. The chain holds bare
 * pointers, so a map must stay alive while it is listed there.
 */
#include "app/platform/commands.h"

namespace kavelo::platform {

// The pointer leads into the map itself, so a later on() for the same id replaces the function
// behind it.
const std::function<void()>* CommandMap::handler(int id) const {
  auto it = handlers_.find(id);
  return it == handlers_.end() ? nullptr : &it->second;
}

const std::function<bool()>* CommandMap::updater(int id) const {
  auto it = updaters_.find(id);
  return it == updaters_.end() ? nullptr : &it->second;
}

const std::function<bool()>* CommandMap::checker(int id) const {
  auto it = checkers_.find(id);
  return it == checkers_.end() ? nullptr : &it->second;
}

void CommandRouter::bind(int id, QAction* action) {
  actions_.emplace(id, action);
  // The action is the connection's context, so the connection ends with it; the lambda needs the
  // router alive until then.
  QObject::connect(action, &QAction::triggered, action, [this, id] { dispatch(id); });
  refresh(id, action);
}

void CommandRouter::refresh(int id, QAction* action) const {
  action->setEnabled(isEnabled(id));
  if (isCheckable(id)) {
    action->setCheckable(true);
    action->setChecked(isChecked(id));
  }
}

bool CommandRouter::isCheckable(int id) const {
  for (const CommandMap* target : chain_)
    if (target && target->checker(id)) return true;
  return false;
}

bool CommandRouter::isChecked(int id) const {
  for (const CommandMap* target : chain_)
    if (target)
      if (const auto* checked = target->checker(id)) return (*checked)();
  return false;
}

QAction* CommandRouter::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// An updater anywhere in the chain outranks a handler nearer the front: a handler in the first map
// and an updater answering false in the third give a disabled command.
bool CommandRouter::isEnabled(int id) const {
  for (const CommandMap* target : chain_)
    if (target)
      if (const auto* update = target->updater(id)) return (*update)();
  for (const CommandMap* target : chain_)
    if (target && target->handler(id)) return true;
  return false;
}

bool CommandRouter::dispatch(int id) {
  if (!isEnabled(id)) return false;
  for (const CommandMap* target : chain_) {
    if (!target) continue;
    if (const auto* handler = target->handler(id)) {
      // The handler may change the chain's maps (a modal dialog, a new program); run a copy.
      std::function<void()> run = *handler;
      run();
      // Comes after the handler, whose work may change what the updaters and checkers answer.
      updateAll();
      return true;
    }
  }
  return false;
}

void CommandRouter::updateAll() {
  for (auto& [id, action] : actions_) refresh(id, action);
}

}  // namespace kavelo::platform
