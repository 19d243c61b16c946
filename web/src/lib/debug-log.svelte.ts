/** The main layout's log of failed service requests and script errors. */
import { clockTime, isErrorEntry, MAX_ENTRIES } from './debug-log';

export class DebugLog {
	entries = $state.raw<readonly string[]>([]);

	add(message: string, time = clockTime()): void {
		this.entries = [...this.entries, `[${time}] ${message}`].slice(-MAX_ENTRIES);
		console.log(`[ZV-Debug] ${message}`);
	}

	clear(): void {
		this.entries = [];
	}

	get hasErrors(): boolean {
		return this.entries.some(isErrorEntry);
	}
}
