// One line at the foot of the application window that tells the user what went wrong.
import { signal } from '@preact/signals';

export const notice = signal<string | null>(null);

// Runs a bridge request for a button or form; its failure becomes the notice instead of an
// unhandled rejection. Resolves to undefined when it failed.
export async function act<T>(work: () => Promise<T>): Promise<T | undefined> {
  try {
    const result = await work();
    notice.value = null;
    return result;
  } catch (err) {
    notice.value = err instanceof Error && err.message ? err.message : 'Something went wrong.';
    return undefined;
  }
}
