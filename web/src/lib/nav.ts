import type { RouteId } from '$app/types';

export interface NavItem {
	href: RouteId;
	icon: string;
	label: string;
}

/** Pages of the main area, in the order the navigation lists them. */
export const navItems: readonly NavItem[] = [
	{ href: '/dashboard', icon: '◉', label: 'Übersicht' },
	{ href: '/dashboard/transactions', icon: '≡', label: 'Buchungen' },
	{ href: '/dashboard/transfer', icon: '↗', label: 'Überweisung' },
	{ href: '/dashboard/categories', icon: '◆', label: 'Kategorien' },
	{ href: '/dashboard/rules', icon: '⚡', label: 'Regeln' },
	{ href: '/dashboard/finanzplan', icon: '📅', label: 'Finanzplan' },
	{ href: '/dashboard/statements', icon: '▤', label: 'Auszüge' },
	{ href: '/dashboard/statistics', icon: '◫', label: 'Auswertung' },
	{ href: '/dashboard/banks', icon: '◈', label: 'Banken' },
	{ href: '/dashboard/settings', icon: '⚙', label: 'Einstellungen' }
];

function trimmed(pathname: string): string {
	return pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
}

/** Whether `href` is the nav entry for `pathname`; the overview matches only itself. */
export function isActive(href: string, pathname: string): boolean {
	const path = trimmed(pathname);
	if (href === '/dashboard') return path === href;
	return path === href || path.startsWith(href + '/');
}

/** Whether `pathname` is the entry's page itself (not a page below it). */
export function isCurrent(href: string, pathname: string): boolean {
	return trimmed(pathname) === href;
}
