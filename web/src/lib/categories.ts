/** Categories: where they are offered (scope and direction) and how the page groups them. */

export type CategoryScope = 'business' | 'private' | 'both';
export type CategoryDirection = 'in' | 'out' | 'both';

/** A category as the service delivers it (only the fields the interface reads). */
export interface Category {
	id: number;
	name: string;
	direction: CategoryDirection | string;
	scope: CategoryScope | string;
	color: string | null;
	parent_id: number | null;
}

export interface CategoryForm {
	name: string;
	direction: CategoryDirection;
	scope: CategoryScope;
	color: string;
}

export const DEFAULT_CATEGORY_COLOR = '#64748b';

/** Scope blocks in the order of display. */
export const SCOPES: readonly { value: CategoryScope; icon: string; label: string }[] = [
	{ value: 'business', icon: '💼', label: 'Geschäft' },
	{ value: 'private', icon: '🏠', label: 'Privat' },
	{ value: 'both', icon: '↔', label: 'Beides' }
];

/** Direction groups in the order of display, with the group caption and the form's option. */
export const DIRECTIONS: readonly { value: CategoryDirection; caption: string; option: string }[] =
	[
		{ value: 'in', caption: 'Einnahmen', option: 'Einnahme' },
		{ value: 'out', caption: 'Ausgaben', option: 'Ausgabe' },
		{ value: 'both', caption: 'Umbuchungen', option: 'Umbuchung' }
	];

/** The form's direction selector lists expenses first: the most common kind of category. */
export const DIRECTION_OPTIONS = ['out', 'in', 'both'].map((value) =>
	DIRECTIONS.find((d) => d.value === value)!
);

export function emptyCategoryForm(): CategoryForm {
	return { name: '', direction: 'out', scope: 'business', color: DEFAULT_CATEGORY_COLOR };
}

/** The form filled with a category; one without a colour gets the default. */
export function categoryFormOf(category: Category): CategoryForm {
	return {
		name: category.name,
		direction: category.direction as CategoryDirection,
		scope: category.scope as CategoryScope,
		color: category.color || DEFAULT_CATEGORY_COLOR
	};
}

/** What a save sends: the page keeps the list flat, so never a parent. */
export function categoryBody(form: CategoryForm) {
	return {
		name: form.name,
		direction: form.direction,
		scope: form.scope,
		color: form.color,
		parent_id: null
	};
}

export interface CategoryBlock {
	icon: string;
	label: string;
	/** Every category of the scope, also those listed in no direction group. */
	count: number;
	groups: { caption: string; categories: Category[] }[];
}

/**
 * One block per scope that has a category, each with its non-empty direction groups, all in
 * the order of display; the categories keep the order of the list.
 */
export function categoryBlocks(categories: readonly Category[]): CategoryBlock[] {
	return SCOPES.flatMap(({ value, icon, label }) => {
		const inScope = categories.filter((c) => c.scope === value);
		if (inScope.length === 0) return [];
		const groups = DIRECTIONS.map(({ value: direction, caption }) => ({
			caption,
			categories: inScope.filter((c) => c.direction === direction)
		})).filter((g) => g.categories.length > 0);
		return [{ icon, label, count: inScope.length, groups }];
	});
}

export function deleteCategoryPrompt(name: string): string {
	return `Kategorie "${name}" löschen?`;
}
