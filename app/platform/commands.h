// Command routing: a command id goes to the first target of the chain (view, document, frame,
// application) whose map has a handler for it. Its enabled state comes from the first update
// handler in the chain; without one, a command is enabled exactly when some target handles it.
#pragma once

#include <QAction>
#include <functional>
#include <map>
#include <vector>

namespace kavelo::platform {

class CommandMap {
 public:
  void on(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
  void onUpdate(int id, std::function<bool()> enabled) { updaters_[id] = std::move(enabled); }
  // A command that shows a state: its actions are checkable and checked while this is true.
  void onChecked(int id, std::function<bool()> checked) { checkers_[id] = std::move(checked); }
  const std::function<void()>* handler(int id) const;
  const std::function<bool()>* updater(int id) const;
  const std::function<bool()>* checker(int id) const;

 private:
  std::map<int, std::function<void()>> handlers_;
  std::map<int, std::function<bool()>> updaters_;
  std::map<int, std::function<bool()>> checkers_;
};

class CommandRouter {
 public:
  // Targets in the order they are offered a command; null entries are skipped.
  void setChain(std::vector<const CommandMap*> chain) { chain_ = std::move(chain); }

  // Ties an action to a command id: triggering it dispatches the command, and its enabled
  // state follows the update rule. One id may have several actions (menu, toolbar, keys).
  void bind(int id, QAction* action);
  QAction* action(int id) const;

  // Runs the command when it is enabled; true when a handler ran.
  bool dispatch(int id);
  bool isEnabled(int id) const;
  // Whether the command shows a state, and the state (from the first target that has one).
  bool isCheckable(int id) const;
  bool isChecked(int id) const;
  // Refreshes the enabled and checked state of every bound action.
  void updateAll();

 private:
  std::vector<const CommandMap*> chain_;
  void refresh(int id, QAction* action) const;

  std::multimap<int, QAction*> actions_;
};

}  // namespace kavelo::platform
