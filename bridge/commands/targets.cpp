/*
 * Wraps actions into operations that decode on delivery, act on the main thread and reply from
 * there. An argument error is answered at once and nothing is posted.
 */
#include "bridge/commands/targets.hpp"

#include "bridge/commands/arguments.hpp"

namespace quorva::bridge::commands {

void answer_shape(const Call& call, const Result<Shape>& result) {
  if (result) call.reply(protocol::Reply::ok_text(shape_text(*result)));
  else call.error(result.error().message);
}

Operation targeted(TargetKind kind, PrepareAction prepare) {
  auto handler = [kind, prepare = std::move(prepare)](const Call& call) {
    auto label = target_label(call.args());
    if (!label) {
      call.error(label.error().message);
      return;
    }
    auto action = prepare(call);
    if (!action) {
      call.error(action.error().message);
      return;
    }
    // One web view per window, sharing its label.
    std::string wanted = label->value_or(call.webview_label());
    // The label travels instead of a window pointer, since the window may be gone by the time the
    // loop runs this. The call is captured by value so that it can be answered after the handler
    // has returned.
    call.app().loop().post([kind, call, action = std::move(*action), wanted = std::move(wanted)] {
      platform::Window* window = call.app().window(wanted);
      if (window) answer_shape(call, action(call.app(), *window));
      else call.error(kind == TargetKind::Window ? kWindowNotFound : kWebviewNotFound);
    });
  };
  return Operation{std::move(handler), Runs::OnDelivery};
}

Operation targeted(TargetKind kind, TargetAction action) {
  // Wraps an action without arguments of its own as a preparation that cannot fail. Lambdas choose
  // between the two overloads by their parameters.
  return targeted(kind, [action = std::move(action)](const Call&) -> Result<TargetAction> { return action; });
}

Operation on_main_thread(std::function<Result<Shape>(app::App&)> action) {
  return Operation{[action = std::move(action)](const Call& call) {
                     call.app().loop().post([call, action] { answer_shape(call, action(call.app())); });
                   },
                   Runs::OnDelivery};
}

}  // namespace quorva::bridge::commands
