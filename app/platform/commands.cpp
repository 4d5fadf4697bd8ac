#include "app/platform/commands.h"

namespace kavelo::platform {

const std::function<void()>* CommandMap::handler(int id) const {
  auto it = handlers_.find(id);
  return it == handlers_.end() ? nullptr : &it->second;
}

const std::function<bool()>* CommandMap::updater(int id) const {
  auto it = updaters_.find(id);
  return it == updaters_.end() ? nullptr : &it->second;
}

void CommandRouter::bind(int id, QAction* action) {
  actions_.emplace(id, action);
  QObject::connect(action, &QAction::triggered, action, [this, id] { dispatch(id); });
  action->setEnabled(isEnabled(id));
}

QAction* CommandRouter::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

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
      updateAll();
      return true;
    }
  }
  return false;
}

void CommandRouter::updateAll() {
  for (auto& [id, action] : actions_) action->setEnabled(isEnabled(id));
}

}  // namespace kavelo::platform
