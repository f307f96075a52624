#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace morvi::test {

// A service of the test's own on its private session bus, standing in for one that a desktop runs
// (a screen saver, the settings portal): it owns the bus name and answers calls on one object.
class FakeBusService {
 public:
  using Answer = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

  // `interfaceXml` is the D-Bus introspection of the one interface served at `path`.
  FakeBusService(const std::string& name, const std::string& path, const std::string& interfaceXml,
                 Answer answer);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  bool owned() const { return owned_; }
  // Sends a signal from this process's connection (parameters are consumed when floating).
  void emit(const std::string& path, const std::string& interface, const std::string& signal,
            GVariant* parameters);

  // Returns once everything this process sent before has come back and been handled: a round
  // trip to the bus, then the main loop's pending work.
  static void settle();

 private:
  GDBusConnection* bus_ = nullptr;
  std::string name_;
  unsigned registration_ = 0;
  bool owned_ = false;
  Answer answer_;
};

// Every test process of a run shares one session bus, and a test binary's shards run side by side:
// tests that serve a well-known name, or count on nobody serving it, take turns on that name through
// a lock file in the runtime folder, held for as long as this lives.
class BusNameTurn {
 public:
  explicit BusNameTurn(const std::string& name);
  ~BusNameTurn();
  BusNameTurn(const BusNameTurn&) = delete;
  BusNameTurn& operator=(const BusNameTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace morvi::test
