// Pages of the maker's web site. The native side opens only https addresses on this host, the
// build's maker host, and refuses any other link.
export const SITE = 'https://morvilane.app';

export const LINKS: readonly { path: string; label: string; text: string }[] = [
  { path: '/help', label: 'Help centre', text: 'Guides for every source and widget.' },
  { path: '/help/sources', label: 'Connecting sources', text: 'Where to find each provider\u2019s key.' },
  { path: '/changelog', label: 'What is new', text: 'Changes in each version.' },
  { path: '/privacy', label: 'Privacy', text: 'What stays on this computer, and the little that does not.' },
];

export function siteUrl(path: string): string {
  return `${SITE}${path.startsWith('/') ? path : `/${path}`}`;
}
