#pragma once

#include "platform/web_view.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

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

  // A view of the program on this context, for the caller to own (its floating reference sunk): the
  // one startView made when there is one, else a new one.
  WebKitWebView* takeView();
  // Makes the next view now and starts its content process, which takes about as long to come up
  // as the rest of the program's start: the first page then loads into a process already running.
  void startView();
  // Drops the view startView made when nothing took it, and with it its idle process.
  void dropStartedView();

 private:
  struct Scheme;

  WebKitWebContext* context_ = nullptr;
  Scheme* scheme_ = nullptr;  // owned by the context, which may outlive this object in its views
  WebKitWebView* started_ = nullptr;
};

}  // namespace morvi::platform
