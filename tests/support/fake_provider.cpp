/*
 * Runs one loopback HTTP server that records each request it handles and answers from scripts the
 * test has set. A worker thread splits the target into host and path, stores the request, lets
 * take() choose the reply, waits out any delay and then sends it. Scripts, recorded requests and
 * stream ends are shared by the test's thread and the workers under mutex_, and changed_ wakes
 * whoever waits for them to change. reset() clears them between tests while the server and its
 * port stay the same.
 */
#include "support/fake_provider.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace morvi::test {
namespace {

// Each open connection holds a worker, so this is also how many connections can be served at once;
// a further one waits until a worker is free.
constexpr size_t kWorkers = 64;
// The server closes a connection after this many requests. A low limit would make a client
// reconnect, and clientPort would then change in mid-test.
constexpr size_t kRequestsPerConnection = 100000;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isServerAnnotation(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Splits the raw target, because httplib's own path is already percent-decoded.
// "/api.stripe.com/v1/x?y=1" gives host "api.stripe.com", path "/v1/x" and query "y=1";
// "/api.stripe.com" alone gives path "/".
RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.target = request.target;
  const size_t question = request.target.find('?');
  // The query is cut off before the slash is looked for, so in "/other.test?next=/x" the slash in
  // the query does not count and the path is "/".
  const std::string_view path = std::string_view(request.target).substr(0, question);
  if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
  const size_t slash = path.find('/', 1);
  recorded.host = std::string(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
  recorded.path = slash == std::string_view::npos ? "/" : std::string(path.substr(slash));
  for (const auto& [name, value] : request.headers) {
    // httplib files the peer's addresses among the headers.
    if (isServerAnnotation(name)) continue;
    // A header sent more than once becomes one value, as HTTP allows for lists: "a" and "b" are
    // kept as "a, b".
    const auto [it, inserted] = recorded.headers.try_emplace(lowerAscii(name), value);
    if (!inserted) it->second += ", " + value;
  }
  recorded.body = request.body;
  recorded.clientPort = request.remote_port;
  return recorded;
}

}  // namespace

FakeReply FakeReply::json(const Json& body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

FakeReply FakeReply::text(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers["Content-Type"] = "text/plain";
  return reply;
}

FakeReply FakeReply::rateLimited(std::string retryAfter) {
  FakeReply reply = json(Json::object(), 429);
  reply.headers["Retry-After"] = std::move(retryAfter);
  return reply;
}

FakeReply FakeReply::redirect(std::string location, int status) {
  FakeReply reply;
  reply.status = status;
  reply.headers["Location"] = std::move(location);
  return reply;
}

FakeReply FakeReply::connectionLost() {
  FakeReply reply;
  reply.hangUp = true;
  return reply;
}

// When reset() ends the wait, the client still gets this reply: a 200 with an empty body.
FakeReply FakeReply::never() {
  FakeReply reply;
  reply.delay = std::chrono::hours(24);
  return reply;
}

// With `times` 0 the reply counts as an ordinary one, and the chunk goes out once.
FakeReply FakeReply::repeated(std::string chunk, size_t times) {
  FakeReply reply;
  reply.body = std::move(chunk);
  reply.repeat = times;
  reply.headers["Content-Type"] = "application/octet-stream";
  return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // record() stores names in lower case, so the name asked for must be lowered too or
  // "Authorization" would not be found.
  const auto it = headers.find(lowerAscii(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

Json RecordedRequest::json() const { return JsonCodec::parse(body).value_or(Json()); }

// The server starts on the first call and stops when the process destroys its statics.
FakeProvider& FakeProvider::shared() {
  static FakeProvider provider;
  return provider;
}

void FakeProvider::startShared() {
  // shared() starts the server, so the port is known before the setting is built. The final 1
  // below replaces a value the environment already has.
  const std::string setting = "*=" + shared().base();
  setenv("MORVI_HTTP_REWRITE", setting.c_str(), 1);
}

FakeProvider::FakeProvider() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    const RecordedRequest recorded = record(request);
    {
      // Stored before the reply is chosen, so a client that has its answer can count on its
      // request being in requests(). The lock ends here because take() locks the same mutex.
      std::lock_guard guard(mutex_);
      requests_.push_back(recorded);
    }
    changed_.notify_all();
    // The reply is chosen before the wait, so a reset() during the delay ends the wait but does
    // not change what is sent.
    const FakeReply reply = take(recorded);
    if (reply.delay.count() > 0) waitOut(reply.delay);

    response.status = reply.status;
    // Kept apart from the other headers because httplib's content calls take the type as an
    // argument; setting it as a header as well could send it twice.
    std::string contentType = "application/json";
    for (const auto& [name, value] : reply.headers) {
      if (lowerAscii(name) == "content-type") {
        contentType = value;
      } else {
        response.set_header(name, value);
      }
    }
    if (reply.hangUp) {
      // A provider that returns false makes httplib drop the connection once the headers are out,
      // which the client sees as a body that broke off.
      response.set_chunked_content_provider(contentType, [](size_t, httplib::DataSink&) { return false; });
    } else if (reply.repeat > 0) {
      // httplib calls the provider again for each chunk, so the count lives outside the lambda.
      // With `times` 3, three calls write a copy and the fourth finds 3 sent and ends the stream.
      auto sent = std::make_shared<size_t>(0);
      response.set_chunked_content_provider(contentType, [this, body = reply.body, times = reply.repeat,
                                                          sent](size_t, httplib::DataSink& sink) {
        if (*sent == times) {
          sink.done();
          noteStreamEnd(false);
          return true;
        }
        // The write fails when the client has gone, which is recorded as a stream cut short.
        if (!sink.write(body.data(), body.size())) {
          noteStreamEnd(true);
          return false;
        }
        ++*sent;
        return true;
      });
    } else if (reply.status == 204 || reply.status == 304) {
      // These replies end with their headers; a body would be read as the start of the next reply
      // on the same connection.
      response.set_header("Content-Type", contentType);
    } else {
      response.set_content(reply.body, contentType);
    }
  };
  // A worker stays with its connection while the client keeps it alive, and delayed replies hold
  // theirs: enough workers that parallel requests never queue behind idle connections.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Headers and body go out in separate writes; without this, Nagle's algorithm and delayed
  // acknowledgements hold every reply back for tens of milliseconds.
  server_->set_tcp_nodelay(true);
  // Connections live as long as the client keeps them, as real services' do.
  server_->set_keep_alive_max_count(kRequestsPerConnection);
  // One handler takes every path, since take() does the routing by method, host and raw path.
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  server_->Options(".*", handle);
  // Binding here, before the thread starts, makes port_ known when the constructor returns. The
  // system picks a free port, so test processes running side by side do not clash.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake provider could not bind a port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing before the accept loop runs, and a process that ends at once
  // (listing tests) would then wait for it forever.
  while (!server_->is_running()) std::this_thread::yield();
}

// Waiting replies must be woken before the join: the listening thread ends only after its workers
// do, and one held by never() would otherwise keep it for up to 24 hours.
FakeProvider::~FakeProvider() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

void FakeProvider::reset() {
  {
    std::lock_guard guard(mutex_);
    scripts_.clear();
    requests_.clear();
    streamEnds_.clear();
    // Tells the replies now waiting in waitOut() that a reset came; the notification below only
    // wakes them to look.
    ++generation_;
  }
  changed_.notify_all();
}

void FakeProvider::reply(const std::string& method, const std::string& host, const std::string& path,
                         FakeReply reply) {
  std::lock_guard guard(mutex_);
  scripts_[{method, host, path}].queued.push_back(std::move(reply));
}

void FakeProvider::replyAlways(const std::string& method, const std::string& host, const std::string& path,
                               FakeReply reply) {
  std::lock_guard guard(mutex_);
  scripts_[{method, host, path}].always = std::move(reply);
}

void FakeProvider::replyBy(const std::string& method, const std::string& host, const std::string& path,
                           Responder responder) {
  std::lock_guard guard(mutex_);
  scripts_[{method, host, path}].responder = std::move(responder);
}

void FakeProvider::replyEachPage(const std::string& method, const std::string& host, const std::string& path,
                                 PageResponder responder) {
  // The responder is copied for each request and may run on several threads, so the copies share
  // one atomic count. Queued replies do not add to it, as they never reach the responder.
  auto answered = std::make_shared<std::atomic<int>>(0);
  replyBy(method, host, path, [answered, responder = std::move(responder)](const RecordedRequest&) {
    return responder((*answered)++);
  });
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

bool FakeProvider::waitForRequests(size_t count) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return requests_.size() >= count; });
}

std::vector<bool> FakeProvider::streamEnds(size_t count) const {
  std::unique_lock guard(mutex_);
  // The result of the wait is dropped, so after 30 seconds the list may be shorter than `count`;
  // check its size before indexing.
  changed_.wait_for(guard, std::chrono::seconds(30), [&] { return streamEnds_.size() >= count; });
  return streamEnds_;
}

void FakeProvider::noteStreamEnd(bool cutShort) {
  {
    std::lock_guard guard(mutex_);
    streamEnds_.push_back(cutShort);
  }
  changed_.notify_all();
}

std::string FakeProvider::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeProvider::closedPortAddress() {
  // The socket stays bound (never listening) for the life of the process, so no other program can
  // take the port and answer.
  static const int port = [] {
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left 0, which asks the system for a free one; getsockname then reads back which
    // it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no port could be reserved");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return "http://127.0.0.1:" + std::to_string(port);
}

FakeReply FakeProvider::take(const RecordedRequest& request) {
  Responder responder;
  {
    std::lock_guard guard(mutex_);
    const auto script = scripts_.find({request.method, request.host, request.path});
    if (script != scripts_.end()) {
      if (!script->second.queued.empty()) {
        // Moved out before pop_front destroys the element.
        FakeReply reply = std::move(script->second.queued.front());
        script->second.queued.pop_front();
        return reply;
      }
      // A fixed default comes before a responder, so on a route that has both, the responder does
      // not run until reset() clears the default.
      if (script->second.always) return *script->second.always;
      responder = script->second.responder;
    }
  }
  // Called without the lock, so a responder may use this provider or take a mutex of its own, and
  // slow ones do not hold up other requests.
  if (responder) return responder(request);
  return FakeReply::json({{"error", "No scripted reply for " + request.method + " " + request.host + request.path}},
                         404);
}

void FakeProvider::waitOut(std::chrono::milliseconds delay) {
  std::unique_lock guard(mutex_);
  // Each waiter compares with the value it started from: if that was 4, a reset makes it 5 and all
  // of them stop, with no flag to clear afterwards. Other notifications, such as a new request,
  // leave it unchanged and the wait goes on.
  const unsigned long started = generation_;
  changed_.wait_for(guard, delay, [&] { return generation_ != started || stopping_; });
}

}  // namespace morvi::test
