#pragma once

#include "platform/web_view.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace morvi::platform {

// The one web context every view of the program shares: ephemeral (nothing a page stores survives
// the run) and serving the private scheme "morvi". Main thread only.
class GtkWebContext {
 public:
  GtkWebContext();
  ~GtkWebContext();

  GtkWebContext(const GtkWebContext&) = delete;
  GtkWebContext& operator=(const GtkWebContext&) = delete;

  WebKitWebContext* get() const { return context_; }
  // Answers every later request of the scheme; until set, requests fail as a bad address.
  void setSchemeHandler(SchemeHandler handler);

 private:
  struct Scheme;

  WebKitWebContext* context_ = nullptr;
  Scheme* scheme_ = nullptr;  // owned by the context, which may outlive this object in its views
};

}  // namespace morvi::platform
