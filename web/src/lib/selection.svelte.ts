/**
 * The accounts the user has picked in the sidebar; pages filter their data by it. An empty
 * list means no filter. It lives as long as the document and is not stored.
 */
export class AccountSelection {
	// Replaced as a whole on every change, which is what notifies the readers.
	#ids = $state.raw<readonly number[]>([]);

	get accountIds(): readonly number[] {
		return this.#ids;
	}

	set accountIds(ids: readonly number[]) {
		this.#ids = [...ids];
	}

	toggle(id: number): void {
		this.#ids = this.#ids.includes(id) ? this.#ids.filter((x) => x !== id) : [...this.#ids, id];
	}

	setOnly(id: number): void {
		this.#ids = [id];
	}

	clear(): void {
		this.#ids = [];
	}

	isSelected(id: number): boolean {
		return this.#ids.includes(id);
	}
}

export const selection = new AccountSelection();
