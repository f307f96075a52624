// The currencies and number locales offered in the settings, named in the user's language.
import type { Choice } from './rules';

const CURRENCIES = [
  'USD', 'EUR', 'GBP', 'JPY', 'CHF', 'CAD', 'AUD', 'NZD', 'SEK', 'NOK', 'DKK', 'PLN', 'CZK', 'HUF',
  'INR', 'BRL', 'MXN', 'CNY', 'HKD', 'SGD', 'KRW', 'ZAR', 'TRY', 'ILS', 'AED',
];

const LOCALES = [
  'en-US', 'en-GB', 'en-CA', 'en-AU', 'en-IN', 'de-DE', 'de-CH', 'fr-FR', 'fr-CH', 'es-ES', 'es-MX', 'it-IT',
  'nl-NL', 'pt-BR', 'pt-PT', 'sv-SE', 'da-DK', 'nb-NO', 'fi-FI', 'pl-PL', 'cs-CZ', 'ja-JP', 'zh-CN', 'ko-KR',
];

function displayName(locale: string, type: 'currency' | 'language', code: string): string {
  try {
    return new Intl.DisplayNames([locale], { type }).of(code) ?? code;
  } catch {
    return code;
  }
}

function sample(locale: string): string {
  try {
    return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(1234567.89);
  } catch {
    return '';
  }
}

export function currencyChoices(uiLocale: string, systemCurrency: string): Choice<string>[] {
  return [
    { value: '', label: `Automatic (${systemCurrency || 'USD'})` },
    ...CURRENCIES.map((c) => ({ value: c, label: `${c} \u2014 ${displayName(uiLocale, 'currency', c)}` })),
  ];
}

export function localeChoices(uiLocale: string, systemLocale: string): Choice<string>[] {
  return [
    { value: '', label: `Automatic (${systemLocale || 'system'})` },
    ...LOCALES.map((l) => ({ value: l, label: `${displayName(uiLocale, 'language', l)} \u2014 ${sample(l)}` })),
  ];
}
