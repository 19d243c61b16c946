/**
 * Client for the local service's JSON API below /api. Stateless: the login travels in the
 * service's cookie, which every request includes.
 */

/** A refused request; `message` is fit to show to the user. */
export class ApiError extends Error {
	constructor(
		message: string,
		readonly status: number
	) {
		super(message);
		this.name = 'ApiError';
	}
}

/** Read on every request: the desktop program sets it only after the service is up. */
function baseUrl(): string {
	const url = typeof window === 'undefined' ? undefined : window.__ZV_BACKEND_URL;
	return typeof url === 'string' ? url : '';
}

/** One line from the service's `detail`, which may be a text or a list of validation errors. */
export function detailText(detail: unknown): string {
	if (typeof detail === 'string') return detail;
	if (Array.isArray(detail)) return detail.map(detailText).join('; ');
	if (detail && typeof detail === 'object') {
		const { msg, loc } = detail as { msg?: unknown; loc?: unknown };
		if (typeof msg === 'string') {
			const field = Array.isArray(loc) ? loc[loc.length - 1] : undefined;
			return field === undefined || field === 'body' ? msg : `${String(field)}: ${msg}`;
		}
		try {
			return JSON.stringify(detail);
		} catch {
			return String(detail);
		}
	}
	return String(detail);
}

async function errorFor(response: Response): Promise<ApiError> {
	let body: unknown;
	try {
		body = await response.json();
	} catch {
		body = { detail: response.statusText };
	}
	const detail = body && typeof body === 'object' ? (body as { detail?: unknown }).detail : null;
	const message = detail ? detailText(detail) : '';
	return new ApiError(message || `HTTP ${response.status}`, response.status);
}

async function request<T>(method: string, path: string, body?: unknown): Promise<T> {
	const init: RequestInit = { method, credentials: 'include' };
	// Falsy bodies (null, false, 0, '') are not sent; [] and {} are.
	if (body) {
		init.headers = { 'Content-Type': 'application/json' };
		init.body = JSON.stringify(body);
	}
	// Looked up on each call so the main layout's request logging sees it.
	const response = await fetch(`${baseUrl()}/api${path}`, init);
	if (!response.ok) throw await errorFor(response);
	if (response.status === 204) return undefined as T;
	return (await response.json()) as T;
}

export const api = {
	get: <T = unknown>(path: string) => request<T>('GET', path),
	post: <T = unknown>(path: string, body?: unknown) => request<T>('POST', path, body),
	put: <T = unknown>(path: string, body?: unknown) => request<T>('PUT', path, body),
	patch: <T = unknown>(path: string, body?: unknown) => request<T>('PATCH', path, body),
	delete: <T = unknown>(path: string) => request<T>('DELETE', path)
};

/** The message of a failed request or of any other failure, for an error line. */
export function errorMessage(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}
