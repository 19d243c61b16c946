import { describe, expect, it } from 'vitest';
import { AccountSelection } from './selection.svelte';

type Step = ['toggle' | 'setOnly', number] | ['clear'];

describe('AccountSelection', () => {
	it.each<[string, Step[], number[]]>([
		['starts empty', [], []],
		[
			'toggle adds in order',
			[
				['toggle', 3],
				['toggle', 1]
			],
			[3, 1]
		],
		[
			'toggle removes',
			[
				['toggle', 3],
				['toggle', 1],
				['toggle', 3]
			],
			[1]
		],
		[
			'setOnly replaces',
			[
				['toggle', 3],
				['toggle', 1],
				['setOnly', 7]
			],
			[7]
		],
		['clear empties', [['toggle', 3], ['clear']], []]
	])('%s', (_, steps, expected) => {
		const selection = new AccountSelection();
		for (const [operation, id] of steps) {
			if (operation === 'clear') selection.clear();
			else selection[operation](id!);
		}
		expect(selection.accountIds).toEqual(expected);
		for (const id of [1, 3, 7]) expect(selection.isSelected(id)).toBe(expected.includes(id));
	});

	it('keeps its own copy of an assigned list', () => {
		const selection = new AccountSelection();
		const ids = [4, 5];
		selection.accountIds = ids;
		ids.push(6);
		expect(selection.accountIds).toEqual([4, 5]);
	});
});
