// Under the C locale WebKitGTK reports the language "C", which every Intl constructor refuses with
// a RangeError; libraries that format with navigator.language when they load would stop the whole
// page. Such a language is replaced before anything else runs. Figures use the locale from the
// state document regardless.
function usable(tag: string | undefined): boolean {
  try {
    return !!tag && Intl.NumberFormat.supportedLocalesOf([tag]).length > 0;
  } catch {
    return false;
  }
}

if (typeof navigator !== 'undefined' && !usable(navigator.language)) {
  Object.defineProperty(navigator, 'language', { value: 'en-US', configurable: true });
  Object.defineProperty(navigator, 'languages', { value: ['en-US'], configurable: true });
}
