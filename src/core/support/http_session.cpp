#include "core/support/http_session.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/support/http_ascii.h"

namespace morvi::HTTPSession {
namespace {

// As many as the widest refresh run the worker pool allows.
constexpr long kMostIdleConnections = 256;

struct Job {
  CURL* easy = nullptr;
  HTTPResponse response;
  size_t maxBody = kDefaultMaxBody;
  bool tooLarge = false;  // set by the body callback before the job is finished
  std::atomic<bool> cancelled{false};
  // Guarded by the session's mutex.
  bool finished = false;
  CURLcode code = CURLE_OK;
  std::condition_variable done;
};

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// libcurl hands over the body already decoded, so this counts what would be kept, not what
// crossed the wire. Answering with fewer bytes than given ends the transfer at once.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& job = *static_cast<Job*>(user);
  const size_t length = size * count;
  if (length > job.maxBody - job.response.data.size()) {
    job.tooLarge = true;
    return 0;
  }
  job.response.data.append(data, length);
  return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& headers = static_cast<Job*>(user)->response.headers;
  const std::string_view line(data, size * count);
  // A new status line starts a new header block (after "100 Continue", or a proxy's answer).
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return size * count;
  const std::string name = HTTPAscii::lower(trimmed(line.substr(0, colon)));
  const std::string_view value = trimmed(line.substr(colon + 1));
  const auto [it, inserted] = headers.try_emplace(name, value);
  if (!inserted) it->second.append(", ").append(value);
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Job*>(user)->cancelled.load() ? 1 : 0;
}

// Drives every transfer through libcurl's socket interface: the thread waits on epoll and hands
// libcurl only the sockets that are ready. With the plain interface each pass would visit (and
// poll) every transfer, so a run of a few hundred requests would cost the thread quadratic work
// and hold up every reply behind it.
class Session {
 public:
  Session() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Session::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    multi_ = curl_multi_init();
    // A refresh run sends all its sources' requests at once. libcurl would otherwise keep only four
    // idle connections per transfer still running, closing most of a run's connections as its last
    // transfers end, and the next run would open them again.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMostIdleConnections);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Session::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Session::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake);
    thread_ = std::thread([this] { run(); });
  }

  ~Session() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
    close(wakeFd_);
    close(epoll_);
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CURLSH* share() const { return share_; }

  CURLcode perform(Job& job, std::stop_token stop) {
    {
      std::lock_guard guard(mutex_);
      if (stopping_) return CURLE_FAILED_INIT;
      incoming_.push_back(&job);
    }
    std::stop_callback onStop(stop, [this, &job] {
      job.cancelled = true;
      wake();
    });
    wake();
    std::unique_lock guard(mutex_);
    job.done.wait(guard, [&job] { return job.finished; });
    return job.code;
  }

 private:
  using Clock = std::chrono::steady_clock;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Session*>(user)->shareLocks_.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Session*>(user)->shareLocks_.at(static_cast<size_t>(data)).unlock();
  }

  // libcurl says which sockets to watch for what; called on the session thread only.
  static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    const int epoll = static_cast<Session*>(user)->epoll_;
    if (what == CURL_POLL_REMOVE) {
      // Fails harmlessly for a socket already closed, which epoll has forgotten by itself.
      epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event event{};
    event.data.fd = socket;
    if ((what & CURL_POLL_IN) != 0) event.events |= EPOLLIN;
    if ((what & CURL_POLL_OUT) != 0) event.events |= EPOLLOUT;
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, socket, &event) != 0) epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event);
    return 0;
  }

  // libcurl asks to be called back after `milliseconds` (-1: not at all).
  static int onTimer(CURLM*, long milliseconds, void* user) {
    auto& self = *static_cast<Session*>(user);
    if (milliseconds < 0) {
      self.deadline_.reset();
    } else {
      self.deadline_ = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    return 0;
  }

  void wake() const {
    const uint64_t one = 1;
    // A full counter already wakes the thread.
    (void)!write(wakeFd_, &one, sizeof(one));
  }

  void finish(Job* job, CURLcode code) {
    curl_multi_remove_handle(multi_, job->easy);
    active_.erase(std::find(active_.begin(), active_.end(), job));
    std::lock_guard guard(mutex_);
    job->code = code;
    job->finished = true;
    job->done.notify_one();
  }

  void finishDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Job* job = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
      finish(job, message->data.result);
    }
  }

  // How long to wait for a socket: until libcurl's timer, and never long while transfers run, so
  // a lost wake-up costs a second at most.
  int waitMilliseconds() const {
    const auto longest = std::chrono::milliseconds(active_.empty() ? 60000 : 1000);
    if (!deadline_) return static_cast<int>(longest.count());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), longest).count());
  }

  void run() {
    std::array<epoll_event, 64> events{};
    int running = 0;
    for (;;) {
      {
        std::lock_guard guard(mutex_);
        if (stopping_) break;
        for (Job* job : incoming_) {
          curl_multi_add_handle(multi_, job->easy);
          active_.push_back(job);
        }
        incoming_.clear();
      }
      // A cancelled transfer may be waiting on a silent socket: end it here rather than at its
      // next progress call.
      const std::vector<Job*> current = active_;
      for (Job* job : current) {
        if (job->cancelled) finish(job, CURLE_ABORTED_BY_CALLBACK);
      }
      if (deadline_ && *deadline_ <= Clock::now()) {
        deadline_.reset();
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        finishDone();
      }

      const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMilliseconds());
      for (int i = 0; i < ready; ++i) {
        const epoll_event& event = events.at(static_cast<size_t>(i));
        if (event.data.fd == wakeFd_) {
          uint64_t count = 0;
          (void)!read(wakeFd_, &count, sizeof(count));
          continue;
        }
        int flags = 0;
        if ((event.events & EPOLLIN) != 0) flags |= CURL_CSELECT_IN;
        if ((event.events & EPOLLOUT) != 0) flags |= CURL_CSELECT_OUT;
        if ((event.events & (EPOLLERR | EPOLLHUP)) != 0) flags |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi_, event.data.fd, flags, &running);
      }
      finishDone();
    }
    for (Job* job : std::vector<Job*>(active_)) finish(job, CURLE_FAILED_INIT);
    std::lock_guard guard(mutex_);
    for (Job* job : incoming_) {
      job->code = CURLE_FAILED_INIT;
      job->finished = true;
      job->done.notify_one();
    }
    incoming_.clear();
  }

  CURLSH* share_ = nullptr;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  int wakeFd_ = -1;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::mutex mutex_;
  std::deque<Job*> incoming_;
  bool stopping_ = false;
  // Only touched by the session thread.
  std::vector<Job*> active_;
  std::optional<Clock::time_point> deadline_;
  std::thread thread_;
};

Session& session() {
  static Session shared;
  return shared;
}

struct EasyClose {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

long milliseconds(std::chrono::milliseconds duration) { return static_cast<long>(duration.count()); }

// Whether the host took the connection: the request went out on it, or the connection stood and
// what came after (the TLS greeting included) got no answer. libcurl counts a TLS handshake as
// part of connecting, so only the connection's own port tells that the host was reached.
bool connectionTaken(CURL* handle) {
  long sent = 0;
  long localPort = 0;
  return (curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) ||
         (curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &localPort) == CURLE_OK && localPort > 0);
}

}  // namespace

Result perform(const Transfer& transfer, std::stop_token stop) {
  Session& shared = session();
  Result result;
  if (stop.stop_requested()) return result;

  std::unique_ptr<CURL, EasyClose> easy(curl_easy_init());
  if (!easy) return result;
  Job job;
  job.easy = easy.get();
  job.maxBody = transfer.maxBody;

  std::unique_ptr<curl_slist, ListFree> headerList;
  const auto addHeader = [&headerList](const std::string& line) {
    curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
    if (extended != nullptr) {
      (void)headerList.release();
      headerList.reset(extended);
    }
  };
  bool hasContentType = false;
  for (const auto& [name, value] : transfer.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
    if (HTTPAscii::equalIgnoringCase(name, "content-type")) hasContentType = true;
  }
  // libcurl would otherwise add a form content type to bodies and wait for "100 Continue".
  if (!hasContentType) addHeader("Content-Type:");
  addHeader("Expect:");

  const std::chrono::milliseconds limit = std::max(transfer.limit, std::chrono::milliseconds(1));
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, transfer.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_SHARE, shared.share());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(limit));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   milliseconds(std::min<std::chrono::milliseconds>(limit, kIdleLimit)));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kIdleLimit.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &job);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &job);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &job);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, &job);

  if (transfer.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (transfer.body || transfer.method == "POST") {
    const std::string& body = transfer.body ? *transfer.body : std::string();
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (transfer.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
  } else if (transfer.method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
  }

  const CURLcode code = shared.perform(job, std::move(stop));
  if (job.tooLarge) {
    result.outcome = Outcome::tooLarge;
    return result;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status > 0) {
    result.outcome = Outcome::reply;
    result.response = std::move(job.response);
    result.response.status = static_cast<int>(status);
  } else if (code == CURLE_OPERATION_TIMEDOUT && connectionTaken(handle)) {
    result.outcome = Outcome::timedOut;
  } else if (code == CURLE_OK || code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
    // Only http and https addresses get here, so an unsupported protocol is libcurl's word for an
    // answer without an HTTP status line.
    result.outcome = Outcome::notHTTP;
  }
  return result;
}

}  // namespace morvi::HTTPSession
