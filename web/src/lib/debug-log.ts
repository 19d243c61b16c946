/** Pieces of the main layout's debug log: entry colours and the page watchers that fill it. */

export const MAX_ENTRIES = 100;

/** Local time as 14:03:27. */
export function clockTime(date = new Date()): string {
	return date.toLocaleTimeString('de-DE', {
		hour: '2-digit',
		minute: '2-digit',
		second: '2-digit'
	});
}

/** Whether an entry reports an error: script errors and service answers 4xx/5xx. */
export function isErrorEntry(entry: string): boolean {
	return entry.includes('FEHLER') || entry.includes('API 4') || entry.includes('API 5');
}

/** Colour class of an entry: danger for errors, muted for anything that is no API answer. */
export function entryTone(entry: string): '' | 'negative' | 'muted' {
	if (isErrorEntry(entry)) return 'negative';
	return entry.includes('API') ? '' : 'muted';
}

function requestAddress(input: RequestInfo | URL): string {
	if (typeof input === 'string') return input;
	return input instanceof URL ? input.href : input.url;
}

/**
 * `inner` with failed service answers (addresses containing "/api/") and network failures
 * reported to `add`; answers and failures are passed on unchanged.
 */
export function loggingFetch(inner: typeof fetch, add: (message: string) => void): typeof fetch {
	return async (input, init) => {
		const address = requestAddress(input);
		let response: Response;
		try {
			response = await inner(input, init);
		} catch (error) {
			add(`NETZWERK: ${address} → ${String(error)}`);
			throw error;
		}
		if (!response.ok && address.includes('/api/')) {
			let body = '';
			try {
				body = await response.clone().text();
			} catch {
				// The status and address are still worth an entry.
			}
			add(`API ${response.status}: ${address} → ${body.slice(0, 200)}`);
		}
		return response;
	};
}

/**
 * Records unhandled rejections, script errors and every request of the page in `log`.
 * Returns the function that removes the watchers again.
 */
export function watchPage(log: { add(message: string): void }): () => void {
	const add = (message: string) => log.add(message);
	const onRejection = (event: PromiseRejectionEvent) => {
		add(`FEHLER (Promise): ${String(event.reason)}`);
	};
	const onError = (event: ErrorEvent) => {
		add(`FEHLER: ${event.message} (${event.filename}:${event.lineno})`);
	};
	const original = window.fetch;
	const wrapped = loggingFetch(original.bind(window), add);
	window.fetch = wrapped;
	window.addEventListener('unhandledrejection', onRejection);
	window.addEventListener('error', onError);
	return () => {
		window.removeEventListener('unhandledrejection', onRejection);
		window.removeEventListener('error', onError);
		if (window.fetch === wrapped) window.fetch = original;
	};
}
