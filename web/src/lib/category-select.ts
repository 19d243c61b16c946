import type { Category } from './bookings';

export interface CategorySelectParams {
	/** The categories the booking may receive, in the order to offer them. */
	categories: readonly Pick<Category, 'id' | 'name'>[];
	/** The booking's category; null shows "— wählen —". */
	value: number | null;
}

const PLACEHOLDER = '— wählen —';

/**
 * Fills a row's category selector. Until the user reaches for it (pointer, focus or key) it
 * holds only the booking's own category: a long list then draws a handful of options instead
 * of one per category in every row. A category that is not offered leaves nothing selected.
 */
export function categorySelect(select: HTMLSelectElement, params: CategorySelectParams) {
	let current = params;
	let filled = false;

	function render() {
		const { categories, value } = current;
		const shown = filled ? categories : categories.filter((c) => c.id === value);
		select.replaceChildren(
			new Option(PLACEHOLDER, ''),
			...shown.map((c) => new Option(c.name, String(c.id)))
		);
		const wanted = value === null || value === undefined ? '' : String(value);
		select.value = wanted;
		if (select.value !== wanted) select.selectedIndex = -1;
	}

	function fill() {
		if (filled) return;
		filled = true;
		render();
	}

	const events = ['pointerdown', 'focus', 'keydown'] as const;
	for (const event of events) select.addEventListener(event, fill);
	render();

	return {
		update(next: CategorySelectParams) {
			current = next;
			render();
		},
		destroy() {
			for (const event of events) select.removeEventListener(event, fill);
		}
	};
}
