import type { RouteId } from '$app/types';

export interface NavItem {
	href: RouteId;
	label: string;
}

/** Pages of the main area, in the order the navigation lists them. */
export const navItems: readonly NavItem[] = [
	{ href: '/dashboard', label: 'Übersicht' },
	{ href: '/dashboard/banks', label: 'Banken' },
	{ href: '/dashboard/transactions', label: 'Umsätze' },
	{ href: '/dashboard/categories', label: 'Kategorien' },
	{ href: '/dashboard/rules', label: 'Regeln' },
	{ href: '/dashboard/finanzplan', label: 'Finanzplan' },
	{ href: '/dashboard/statistics', label: 'Statistik' },
	{ href: '/dashboard/transfer', label: 'Überweisung' },
	{ href: '/dashboard/settings', label: 'Einstellungen' },
	{ href: '/dashboard/statements', label: 'Kontoauszüge' }
];

/** Whether `href` is the nav entry for `pathname`; the overview matches only itself. */
export function isActive(href: string, pathname: string): boolean {
	const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
	if (href === '/dashboard') return path === href;
	return path === href || path.startsWith(href + '/');
}
