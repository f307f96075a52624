"""Synthetic Claude Code and Codex session logs, written where the tools keep theirs, and the token
totals they hold for today in the session's time zone, which the program runs in."""

import datetime
import json
import os
import uuid

CLAUDE_PROJECT = "/home/ann/shop"


def _iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def _today_moments(count, zone):
    """`count` distinct moments of today in `zone`, the newest a minute ago (or just after midnight)."""
    now = datetime.datetime.now(zone)
    midnight = now.replace(hour=0, minute=0, second=0, microsecond=0)
    newest = max(now - datetime.timedelta(minutes=1), midnight + datetime.timedelta(seconds=count))
    return [(newest - datetime.timedelta(seconds=i)).astimezone(datetime.timezone.utc) for i in range(count)]


class ClaudeLog:
    """One Claude Code session file; each call counts input + output + cache reads + cache writes."""

    def __init__(self, session):
        self.zone = session.zone
        folder = os.path.join(session.home, ".claude", "projects", CLAUDE_PROJECT.replace("/", "-"))
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, f"{uuid.uuid4()}.jsonl")
        self.today_tokens = 0
        self._calls = 0

    def add(self, calls, when=None):
        """Adds calls given as (input, output, cache read, cache write); today unless `when` is given."""
        moments = [when] * len(calls) if when else _today_moments(len(calls), self.zone)
        with open(self.path, "a", encoding="utf-8") as out:
            for (fresh, output, read, written), moment in zip(calls, moments):
                self._calls += 1
                out.write(json.dumps(self._line(self._calls, moment, fresh, output, read, written)) + "\n")
                if not when:
                    self.today_tokens += fresh + output + read + written

    @staticmethod
    def _line(number, moment, fresh, output, read, written):
        usage = {
            "input_tokens": fresh,
            "cache_creation_input_tokens": written,
            "cache_read_input_tokens": read,
            "cache_creation": {"ephemeral_5m_input_tokens": written, "ephemeral_1h_input_tokens": 0},
            "output_tokens": output,
            "service_tier": "standard",
        }
        message = {
            "id": f"msg_e2e{number:04d}",
            "type": "message",
            "role": "assistant",
            "model": "claude-sonnet-4-5",
            "content": [{"type": "text", "text": "Done."}],
            "usage": usage,
        }
        return {
            "parentUuid": None,
            "isSidechain": False,
            "userType": "external",
            "cwd": CLAUDE_PROJECT,
            "sessionId": "e2e",
            "version": "2.0.14",
            "message": message,
            "requestId": f"req_e2e{number:04d}",
            "type": "assistant",
            "uuid": f"uuid-e2e{number:04d}",
            "timestamp": _iso(moment),
        }


class CodexLog:
    """One Codex session file; each token-count event counts its input (cached included) + output."""

    def __init__(self, session):
        self.zone = session.zone
        now = datetime.datetime.now(self.zone)
        folder = os.path.join(session.home, ".codex", "sessions", now.strftime("%Y"), now.strftime("%m"), now.strftime("%d"))
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, f"rollout-{now.strftime('%Y-%m-%dT%H-%M-%S')}-{uuid.uuid4()}.jsonl")
        self.today_tokens = 0
        self._running = 0
        start = _iso(_today_moments(1, self.zone)[0])
        self._write({"timestamp": start, "type": "session_meta",
                     "payload": {"id": "e2e", "timestamp": start, "cwd": "/home/ann/tools", "originator": "codex_cli_rs"}})
        self._write({"timestamp": start, "type": "turn_context",
                     "payload": {"cwd": "/home/ann/tools", "approval_policy": "on-request", "model": "gpt-5-codex",
                                 "effort": "medium"}})

    def add(self, calls):
        """Adds token counts given as (input with cached, cached, output), today."""
        for (fresh, cached, output), moment in zip(calls, _today_moments(len(calls), self.zone)):
            self._running += fresh + output
            self.today_tokens += fresh + output
            info = {
                "last_token_usage": {"input_tokens": fresh, "cached_input_tokens": cached, "output_tokens": output,
                                     "reasoning_output_tokens": 0, "total_tokens": fresh + output},
                "total_token_usage": {"input_tokens": self._running, "total_tokens": self._running},
            }
            self._write({"timestamp": _iso(moment), "type": "event_msg", "payload": {"type": "token_count", "info": info}})

    def _write(self, line):
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(line) + "\n")
