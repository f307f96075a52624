// The one timer a resting dashboard keeps: a tick at each new minute, for clocks and reset
// countdowns. It runs only while something on screen uses it and the page can be seen.
import { effect, signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { visible } from './store';

const minute = signal(Math.floor(Date.now() / 60_000));
const users = signal(0);
let timer: ReturnType<typeof setTimeout> | undefined;

function schedule(): void {
  clearTimeout(timer);
  timer = setTimeout(
    () => {
      minute.value = Math.floor(Date.now() / 60_000);
      schedule();
    },
    60_000 - (Date.now() % 60_000) + 20,
  );
}

effect(() => {
  if (users.value > 0 && visible.value) {
    minute.value = Math.floor(Date.now() / 60_000);
    schedule();
  } else {
    clearTimeout(timer);
    timer = undefined;
  }
});

// The current time in seconds, renewed every minute while the calling component is mounted.
export function useMinuteClock(): number {
  useEffect(() => {
    users.value += 1;
    return () => {
      users.value -= 1;
    };
  }, []);
  // Reading the signal is what draws the caller again at the next minute.
  return Math.max(minute.value * 60, Date.now() / 1000);
}
