import { describe, expect, it } from 'vitest';
import {
	categoryBlocks,
	categoryBody,
	categoryFormOf,
	deleteCategoryPrompt,
	type Category
} from './categories';

let nextId = 1;
const cat = (name: string, scope: string, direction: string, color: string | null = '#112233') =>
	({ id: nextId++, name, scope, direction, color, parent_id: null }) as Category;

describe('categoryBlocks', () => {
	it('orders scopes and directions, keeps list order and counts every category of a scope', () => {
		const list = [
			cat('Umbuchung', 'both', 'both'),
			cat('Miete', 'private', 'out'),
			cat('Honorar', 'business', 'in'),
			cat('Büro', 'business', 'out'),
			cat('Gehalt', 'private', 'in'),
			cat('Software', 'business', 'out'),
			cat('Seltsam', 'business', 'sideways'),
			cat('Verwaist', 'elsewhere', 'out')
		];
		const shape = categoryBlocks(list).map((b) => [
			`${b.icon} ${b.label} (${b.count})`,
			b.groups.map((g) => [g.caption, g.categories.map((c) => c.name)])
		]);
		expect(shape).toEqual([
			[
				'💼 Geschäft (4)',
				[
					['Einnahmen', ['Honorar']],
					['Ausgaben', ['Büro', 'Software']]
				]
			],
			[
				'🏠 Privat (2)',
				[
					['Einnahmen', ['Gehalt']],
					['Ausgaben', ['Miete']]
				]
			],
			['↔ Beides (1)', [['Umbuchungen', ['Umbuchung']]]]
		]);
	});

	it('shows nothing without categories', () => {
		expect(categoryBlocks([])).toEqual([]);
	});
});

describe('category form', () => {
	it.each([
		['#a1b2c3', '#a1b2c3'],
		[null, '#64748b'],
		['', '#64748b']
	])('opens colour %j as %s', (color, shown) => {
		expect(categoryFormOf(cat('X', 'private', 'in', color))).toEqual({
			name: 'X',
			direction: 'in',
			scope: 'private',
			color: shown
		});
	});

	it('always saves without a parent', () => {
		const form = categoryFormOf({ ...cat('Kind', 'both', 'both'), parent_id: 7 });
		expect(categoryBody(form)).toEqual({
			name: 'Kind',
			direction: 'both',
			scope: 'both',
			color: '#112233',
			parent_id: null
		});
	});

	it('asks before deleting with the name in straight quotes', () => {
		expect(deleteCategoryPrompt('Büro & Co')).toBe('Kategorie "Büro & Co" löschen?');
	});
});
