// The support form's topics and the checks the help desk makes before it sends a message, made
// here first so the user sees what to fix without a round trip.
import { characterCount } from '../settings/rules';

export const TOPICS: readonly { value: string; label: string }[] = [
  { value: 'question', label: 'A question' },
  { value: 'bug', label: 'Something does not work' },
  { value: 'idea', label: 'An idea' },
];

export const MAX_MESSAGE = 5000;
const MAX_EMAIL = 254;
const EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export interface SupportDraft {
  email: string;
  topic: string;
  message: string;
}

export type SupportProblems = Partial<Record<keyof SupportDraft, string>>;

export function supportProblems(d: SupportDraft): SupportProblems {
  const problems: SupportProblems = {};
  const email = d.email.trim();
  if (characterCount(email) > MAX_EMAIL || !EMAIL.test(email)) problems.email = 'Enter the email address we should reply to.';
  if (!TOPICS.some((t) => t.value === d.topic)) problems.topic = 'Choose a topic.';
  const message = d.message.trim();
  if (message === '') problems.message = 'Write a message first.';
  else if (characterCount(message) > MAX_MESSAGE) problems.message = `The message is too long. Keep it under ${MAX_MESSAGE} characters.`;
  return problems;
}

// The details "supportMeta" answers, as labelled lines; members this page does not know are shown
// under their own names, so the preview never hides what is sent.
const META_LABELS: Record<string, string> = {
  appVersion: 'Morvilane version',
  os: 'System',
  arch: 'Processor',
  sources: 'Connected source kinds',
  displays: 'Screens',
  locale: 'Locale',
};

export function metaLines(meta: unknown): [string, string][] {
  if (meta === null || typeof meta !== 'object' || Array.isArray(meta)) return [];
  return Object.entries(meta as Record<string, unknown>).map(([k, v]) => {
    const text = Array.isArray(v)
      ? v.map(String).join(', ') || 'none'
      : v !== null && typeof v === 'object'
        ? JSON.stringify(v)
        : String(v);
    return [META_LABELS[k] ?? k, text];
  });
}
