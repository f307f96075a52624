#include "app/requests/request_support.h"

#include "core/model/morvi_error.h"

namespace morvi::Requests {

BridgeAnswer failureOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const MorviError& failure) {
    return BridgeAnswer::failure(failure.message());
  } catch (...) {
  }
  return BridgeAnswer::failure(std::string(somethingWentWrong));
}

BridgeRequest immediate(std::function<Json(AppModel& app, const Json& args, WebHost& from)> procedure) {
  return
      [procedure = std::move(procedure)](AppModel& app, const Json& args, WebHost& from, BridgeReply reply) {
        BridgeAnswer answer;
        try {
          answer = BridgeAnswer::value(procedure(app, args, from));
        } catch (...) {
          answer = failureOf(std::current_exception());
        }
        reply(std::move(answer));
      };
}

void await(AppModel& app, std::function<void()> work, std::function<Json()> finish, BridgeReply reply) {
  app.offMain(std::move(work),
              [finish = std::move(finish), reply = std::move(reply)](std::exception_ptr error) {
                if (error) return reply(failureOf(error));
                try {
                  reply(BridgeAnswer::value(finish()));
                } catch (...) {
                  reply(failureOf(std::current_exception()));
                }
              });
}

}  // namespace morvi::Requests
